// Resource identifiers of the player, shared by the Windows resource script
// and the POSIX resource table.
#pragma once

#define IDI_SAVER 100
#define IDC_SAVER 100
#define IDD_CONFIGURE 2003
#define IDC_DESCRIPTION 101
#define IDC_NOTICE 102
#define IDS_SAVER_NAME 1
// The last string of the name's block: room for a longer name (see the .rc).
#define IDS_NAME_ROOM 15
// The version resource's value that keeps room after FileDescription.
#define KVA_NAME_ROOM_KEY "KvaNameRoom"
