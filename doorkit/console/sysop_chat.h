// The two-colour chat between sysop and caller.
#pragma once

void SysopChat();
