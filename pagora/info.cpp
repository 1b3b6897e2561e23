// The info box: six lines of help, the program name and version and the owner lines; any key
// closes it and the view continues as it was.
#include "pagora/info.h"

#include "pagora/commands.h"
#include "pagora/layout.h"
#include "uikit/keyboard.h"
#include "uikit/screen.h"
#include "uikit/windows.h"

namespace pagora {

namespace {

constexpr uint8_t kBox = 0x70;

constexpr const char* kHelp[6] = {
    "Alle Befehle k\x94nnen  \x81" "ber die Maus durch anklicken am unteren",
    "oder rechten Bildschirmrand angew\x84hlt werden.Beim Suchen (F2)",
    "oder Weitersuchen (F5)  wird immer ab der aktuellen Zeile mit",
    "der Suche begonnen.  Soll der ganze Text abgesucht werden, so",
    "springen Sie mit der  POS1-Taste erst an den  Textanfang. Auf",
    "Klein-  oder  Gro\xE1schrift  braucht nicht  geachtet zu werden.",
};

}  // namespace

void info_screen(State& s) {
  mouse_hide(s);
  draw_key_prompt(s);
  kit::openwindow(s.kit, 6, 9, 13, 63, kBox, 1, 2);
  kit::wintitle(s.kit, 6, "Taste=weiter", kBox);
  for (int i = 0; i < 6; ++i) kit::printat(s.kit, 7 + i, 10, kHelp[i], kBox);
  kit::printat(s.kit, 14, 27, "     PAGORA V. 1.0", kBox);
  const char* owner[3] = {PAGORA_OWNER_LINE1, PAGORA_OWNER_LINE2, PAGORA_OWNER_LINE3};
  for (int i = 0; i < 3; ++i) {
    // An owner line stays inside the box (columns 27 to 70).
    kit::printat(s.kit, 15 + i, 27, std::string(owner[i]).substr(0, 44), kBox);
  }
  kit::keywait(s.kit);
  kit::closewindow(s.kit);
  draw_legend(s);
  mouse_show(s);
}

}  // namespace pagora
