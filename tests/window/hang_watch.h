// SPDX-License-Identifier: GPL-3.0-or-later
// A window test that hangs says where before its time is up. CTest kills a test
// at its timeout without a word; 45 s into a test this prints what the test's
// threads and the processes it started are waiting in, then kills the processes
// it was told of, so that whatever the test waits on for them ends and the test
// fails where it stands.
#pragma once

#include <sys/types.h>

// The processes a test started and may wait on: the game, its display.
void watchProcess(pid_t pid);
void unwatchProcess(pid_t pid);
