// What the parts of the multimedia layer tell its test API: open devices, and
// closing them all without notices (between tests).
#pragma once
#include <cstddef>

size_t WinmmOpenWaveDevices();
void WinmmResetWaveDevices();
size_t WinmmOpenSequencers();
void WinmmResetSequencers();
