// Where the POSIX DialogBoxParamA finds its templates: the program registers
// its dialog records (resources/dialog_template.h) before it opens a dialog.
#pragma once
#include "resources/dialog_template.h"

// Makes 'templ' the dialog of resource number templ->id (a later
// registration of the same number replaces it). The record must outlive
// every dialog made from it (a static table). FALSE for a null record.
BOOL KvaRegisterDialogTemplate(const KVADLGTEMPLATE *templ);

// Registers every record of a table.
void KvaRegisterDialogTemplates(const KVADLGTEMPLATE *table, int count);
