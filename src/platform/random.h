// Uniform random integers from a fixed seed: every run repeats the same sequence.
#pragma once

void resetRandom();
// 0..n-1; 0 when n <= 0.
int randomInt(int n);
