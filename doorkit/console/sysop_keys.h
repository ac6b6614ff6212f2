// The sysop's hot keys on the local keyboard.
#pragma once
#include <cstdint>

uint8_t SysopKey(uint8_t key);
// Alt-Q: toggle CaptureOn and open or close the capture file.
void ToggleCapture();
// Open the capture file KVCAP<node>.CAP: appended to when it exists, else created.
void OpenCaptureFile();
