#include "startup/credits.hpp"

#include "platform/console.hpp"

// Names, places and addresses are the makers' own inventions.
const std::array<std::string_view, 20> CreditsLines = {
    "",
    "  -*M*I*R*K*A*L*O*N*-",
    "-=-=-=-=-=-=-=-=-=-=-=-",
    "",
    "Intro creada en Primavera'96 por Zarko /NKS",
    "Musica por Tidal /Ondalux",
    "",
    "Para contactar:",
    "- - - - - - - -",
    "Zarko                       Nakkas Software",
    "Iker Olabarria              Maite Urrutia",
    "Apartado de Correos 1187    C/ Villafranca 23, 2\xA7 B",
    "48910 Sestao                50012 Torrero",
    "Bizkaia                     Zaragoza",
    "",
    "Saludos: Pulsar/Vortice/Aurora/Kaleido/Nebulosa/Sinergia/Pixelfaktor",
    "         Oxido/Trazo/Mareas/Zenit/Fractalia/Bucle/Eclipse Norte...",
    "         y todos en Nakkas Software, Ondalux y Trazo.",
    "",
    "             \xADHasta la pr\xA2xima demo!",
};

void PrintCredits() {
  for (std::string_view line : CreditsLines) pc::WriteLn(line);
}
