// The one-line report of what the card detection found.
#pragma once
#include <string>

// Clears the text screen and writes the card's model, port and interrupt line, or that no card
// was found.
void PrintCardStatus();
// The port part of that line ("210" .. "280"; empty for any other port, 200h included).
std::string PortText();
// The interrupt part ("2", "3", "5", "7", "10h" for line 16; empty for any other).
std::string IrqText();
