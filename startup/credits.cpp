/*
 * Keeps the closing screen as a fixed table of lines and writes it from top to bottom, an empty
 * entry giving a blank line. ExitToCredits calls it after returning to text mode and clearing the
 * screen.
 */
#include "startup/credits.hpp"

#include "platform/console.hpp"

// Names, places and addresses are the makers' own inventions.
const std::array<std::string_view, 20> CreditsLines = {
    "",
    "  -*M*I*R*K*A*L*O*N*-",
    "-=-=-=-=-=-=-=-=-=-=-=-",
    "",
    "Intro creada en Primavera'96 por Orvex /KST",
    "Musica por Tarko /Grillos Binarios",
    "",
    "Para contactar:",
    "- - - - - - - -",
    "Orvex                       Kest",
    "Iker Olabarria              Maite Urrutia",
    "Apartado de Correos 1187    C/ Villafranca 23, 2\xA7 B",
    "48910 Sestao                50012 Torrero",
    "Bizkaia                     Zaragoza",
    "",
    "Saludos: Marmota Sonora/Cuadro Negro/Tintaviva/Pixel Salvaje/Auroras",
    "         Patos de Silicio/Gatos del Tejado/Vortice/Nebulosa/Zenit...",
    "         y todos en Kest, Grillos Binarios y Cuadro Negro.",
    "",
    "             \xADHasta la pr\xA2xima demo!",
};

// The table's size is also written in the header, so adding a line means changing both.
void PrintCredits() {
  for (std::string_view line : CreditsLines) pc::WriteLn(line);
}
