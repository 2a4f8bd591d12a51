// The built-in module "PASSWORD.CPL" with VerifyScreenSavePwd: a modal
// password dialog ("Password:", masked echo, OK/Cancel) whose answer is
// checked through PAM for the current account, in UTF-8 as it was typed
// (whatever the field's code page could show). The PAM service is
// "kvasaver" when /etc/pam.d/kvasaver exists, else "login". The password is
// never logged or kept: every buffer that held it is wiped after the check.
// A saver whose screen lock could not be had (display/lock.cpp) is not
// protected: it ends without the question, as the lock said on stderr; the
// right password gives the lock up.
#include <pwd.h>
#include <security/pam_appl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/posix/display/display.h"
#include "platform/posix/kernel/modules.h"
#include "platform/posix/user/dialog_internal.h"
#include "platform/posix/user/testing_user.h"

namespace {

constexpr int kPasswordEdit = 100;
constexpr size_t kMaxPassword = 256;

typedef int (*PasswordChecker)(const char *user, const char *password);

// The password dialog, in dialog units.
const KVADLGITEM kPasswordItems[] = {
    {-1, "static", WS_CHILD | WS_VISIBLE | SS_LEFT, 0, 8, 12, 40, 8, "Password:"},
    {kPasswordEdit, "edit", WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_PASSWORD | ES_AUTOHSCROLL, 0, 50, 10,
     126, 12, ""},
    {IDOK, "button", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 70, 32, 50, 14, "OK"},
    {IDCANCEL, "button", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 126, 32, 50, 14, "Cancel"},
};
const KVADLGTEMPLATE kPasswordDialog = {
    0, WS_POPUP | WS_VISIBLE | WS_CAPTION | DS_MODALFRAME | DS_CENTER, WS_EX_DLGMODALFRAME, 0, 0, 184, 54,
    "Screen Saver", 8, "MS Sans Serif", kPasswordItems,
    static_cast<int>(sizeof kPasswordItems / sizeof kPasswordItems[0])};

// PAM asks for the password through this conversation; only echo-off
// prompts are answered. The copies handed to PAM are PAM's to free.
int Converse(int count, const struct pam_message **messages, struct pam_response **responses, void *data) {
  if (count <= 0 || count > PAM_MAX_NUM_MSG) return PAM_CONV_ERR;
  auto *answers = static_cast<pam_response *>(std::calloc(static_cast<size_t>(count), sizeof(pam_response)));
  if (!answers) return PAM_BUF_ERR;
  for (int i = 0; i < count; ++i) {
    int style = messages[i]->msg_style;
    if (style == PAM_PROMPT_ECHO_OFF) {
      answers[i].resp = strdup(static_cast<const char *>(data));
      if (!answers[i].resp) style = -1;
    }
    if (style == PAM_PROMPT_ECHO_ON || style == -1) {  // nothing else may be asked: fail closed
      for (int k = 0; k < i; ++k) {
        if (answers[k].resp) {
          explicit_bzero(answers[k].resp, std::strlen(answers[k].resp));
          std::free(answers[k].resp);
        }
      }
      std::free(answers);
      return PAM_CONV_ERR;
    }
  }
  *responses = answers;
  return PAM_SUCCESS;
}

const char *ServiceName() { return access("/etc/pam.d/kvasaver", F_OK) == 0 ? "kvasaver" : "login"; }

// 1 when PAM authenticates 'user' with 'password' under 'service'; 0 for
// every failure, including a service that cannot be started.
int PamCheck(const char *service, const char *user, const char *password) {
  if (!service || !user || !password) return 0;
  struct pam_conv conversation = {Converse, const_cast<char *>(password)};
  pam_handle_t *handle = nullptr;
  if (pam_start(service, user, &conversation, &handle) != PAM_SUCCESS) return 0;
  int status = pam_authenticate(handle, PAM_SILENT);
  pam_end(handle, status);
  return status == PAM_SUCCESS ? 1 : 0;
}

int PamCheckCurrentService(const char *user, const char *password) { return PamCheck(ServiceName(), user, password); }

PasswordChecker checker = PamCheckCurrentService;

// The login name of the current account ("" when it has none).
void CurrentUser(char *out, size_t size) {
  out[0] = 0;
  struct passwd entry, *found = nullptr;
  char buffer[4096];
  if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_name)
    std::snprintf(out, size, "%s", found->pw_name);
}

// OK checks the typed password (then wiped from the buffer and the control)
// and ends the dialog with 1 when it was right, 0 otherwise; Cancel ends it
// with 0.
INT_PTR PasswordProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_INITDIALOG) return TRUE;  // the focus goes to the edit
  if (message != WM_COMMAND) return FALSE;
  int id = LOWORD(wParam);
  if (id == IDCANCEL) {
    SetDlgItemTextA(dialog, kPasswordEdit, "");
    EndDialog(dialog, 0);
    return TRUE;
  }
  if (id != IDOK) return FALSE;
  char password[kMaxPassword * 4];  // UTF-8: up to 4 bytes a character
  char user[256];
  EditCopyTypedUtf8(GetDlgItem(dialog, kPasswordEdit), password, sizeof password);
  SetDlgItemTextA(dialog, kPasswordEdit, "");
  CurrentUser(user, sizeof user);
  int right = user[0] ? checker(user, password) : 0;
  explicit_bzero(password, sizeof password);
  EndDialog(dialog, right ? 1 : 0);
  return TRUE;
}

}  // namespace

// Asks for the password of the current account in a modal dialog owned by
// 'owner'; nonzero when it was given right. A dialog that cannot be made
// counts as a wrong answer.
BOOL WINAPI VerifyScreenSavePwd(HWND owner) {
  if (KvaDisplayLockState() == kvaLockFailed) return TRUE;
  if (owner && !IsWindow(owner)) owner = nullptr;
  HWND dialog = DialogCreateFromTemplate(&kPasswordDialog, owner, PasswordProc, 0, true);
  if (!dialog) return FALSE;
  SendDlgItemMessageA(dialog, kPasswordEdit, EM_LIMITTEXT, kMaxPassword - 1, 0);
  if (DialogRunModal(dialog, owner) != 1) return FALSE;
  KvaDisplayReleaseLock();
  return TRUE;
}

void KvaTestSetPasswordChecker(int (*fn)(const char *user, const char *password)) {
  checker = fn ? fn : PamCheckCurrentService;
}

int KvaTestPamCheck(const char *service, const char *user, const char *password) {
  return PamCheck(service ? service : ServiceName(), user, password);
}

// The module is registered while the process starts. The platform library
// makes every program that links it keep this file (see the link option on
// kva_platform), so the registration cannot be dropped with an unused object.
extern "C" const int kvaPasswordModuleLinked = 1;
namespace {
const KvaModuleExport kPasswordExports[] = {
    {"VerifyScreenSavePwd", reinterpret_cast<FARPROC>(reinterpret_cast<void *>(VerifyScreenSavePwd))},
};
const bool registered = (KvaRegisterModule("PASSWORD.CPL", kPasswordExports, 1), true);
}  // namespace
