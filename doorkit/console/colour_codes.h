// The "@X" colour-code writer, the pause prompt and the cursor shape.
#pragma once
#include "doorkit/console/text.h"

void WriteCoded(const Text& text);
void WriteCodedLn(const Text& text);
void PausePrompt();
void HideCursor();
void ShowCursor();
