// The "@X" colour-code writer, the pause prompt and the cursor shape.
#pragma once
#include "doorkit/console/text.h"

// True while the caller gets ANSI (GraphicsMode is ANS), false for plain text.
bool AnsiGraphics();
void WriteCoded(const Text& text);
void WriteCodedLn(const Text& text);
void PausePrompt();
void HideCursor();
void ShowCursor();
