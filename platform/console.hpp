// The text console: 80x25 colour text kept in text video memory, mirrored to the host's output.
#pragma once
#include <string_view>

namespace pc {

void TextMode(int mode);  // sets the text mode (3 = 80x25 colour) and resets the window
void ClrScr();            // clears the window and homes the cursor
void Write(std::string_view text);
void WriteLn(std::string_view text = {});
bool KeyPressed();  // a key is waiting; it is not removed
int WhereX();       // cursor column, 1-based
int WhereY();       // cursor row, 1-based

}  // namespace pc
