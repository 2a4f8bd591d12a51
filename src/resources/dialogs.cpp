// The player's dialog templates as data for targets without a resource
// compiler. Keep this table in step with kvasaver.rc: the same controls,
// identifiers, places, styles and texts (the styles below are what the
// resource compiler makes of the script's statements).
#include "resources/dialog_template.h"

#include "resources/resources.h"

namespace {

// DEFPUSHBUTTON, LTEXT, EDITTEXT and CONTROL of IDD_CONFIGURE in kvasaver.rc.
const KVADLGITEM kConfigureItems[] = {
    {IDOK, "button", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON | BS_CENTER, 0, 124, 196, 50, 14,
     "Done"},
    {IDC_NOTICE, "static", WS_CHILD | WS_VISIBLE | WS_GROUP | SS_LEFT, 0, 8, 140, 280, 52,
     "This screen saver was made with KVA Screen Saver. It has no settings of its own: everything it "
     "shows travels inside the saver file."},
    {IDC_DESCRIPTION, "edit",
     WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_LEFT | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL, 0,
     8, 8, 280, 124, ""},
    {-1, "static", WS_CHILD | WS_VISIBLE | SS_ETCHEDFRAME, 0, 4, 4, 288, 132, "Frame1"},
};

}  // namespace

const KVADLGTEMPLATE kvaDialogTemplates[] = {
    {IDD_CONFIGURE, DS_MODALFRAME | DS_3DLOOK | DS_CONTEXTHELP | WS_POPUP | WS_VISIBLE | WS_CAPTION,
     WS_EX_CONTEXTHELP | WS_EX_DLGMODALFRAME, 0, 0, 296, 214, "", 8, "MS Sans Serif", kConfigureItems,
     static_cast<int>(sizeof kConfigureItems / sizeof kConfigureItems[0])},
};

const int kvaDialogTemplateCount = static_cast<int>(sizeof kvaDialogTemplates / sizeof kvaDialogTemplates[0]);
