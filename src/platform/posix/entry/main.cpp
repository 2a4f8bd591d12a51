// The process entry on POSIX: registers the player's dialog templates (what
// the resource compiler gives the Windows player) and hands the command
// line, without the program name, to WinMain as Windows does.
#include <string>

#include "platform/win32.h"
#include "platform/posix/kernel/tempdir.h"
#include "platform/posix/user/dialog_templates.h"

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine, int nShowCmd);

int main(int argc, char **argv) {
  KvaRegisterDialogTemplates(kvaDialogTemplates, kvaDialogTemplateCount);
  KvaRemoveStaleTempDirectories();  // what killed players left behind
  std::string line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += ' ';
    line += argv[i];
  }
  return WinMain(GetModuleHandleA(nullptr), nullptr, line.data(), 1);
}
