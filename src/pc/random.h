// SPDX-License-Identifier: GPL-3.0-or-later
// Uniform random integers from a fixed seed: every run repeats the same sequence.
#pragma once

#include <cstdint>

void resetRandom();
// The generator's whole state, so that a replay can start a race where it started.
uint64_t randomState();
void setRandomState(uint64_t s);
// 0..n-1; 0 when n <= 0.
int randomInt(int n);
