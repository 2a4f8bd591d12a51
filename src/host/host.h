// Process-wide state of the saver host and the messages its windows post.
#pragma once
#include "platform/win32.h"

// The saver window's own messages and signals.
constexpr UINT SSM_START = WM_USER + 57;         // 1081: the show is loaded
constexpr UINT SSM_NEXTLINE = WM_USER + 188;     // 1212: run the next applet line
constexpr UINT SSM_ENDREQUEST = WM_USER + 200;   // 1224: input seen, decide whether to end
constexpr UINT SSM_KEEPRUNNING = WM_USER + 201;  // 1225: the end was refused

extern HINSTANCE hInst;         // the executable's own module
extern HWND hMainWindow;        // the full-screen saver window
extern HWND hCoverWindow;       // behind it, over every other monitor; null with one monitor
extern const char szSaverAppName[];  // "Screen Saver.KVA Screen Saver"

// The mode dispatcher: runs the mode the command line names to its end.
int CreateScreenSaverWindow(HINSTANCE instance, HINSTANCE previousInstance, LPSTR commandLine,
                            int showCommand);
