#include "common/session.h"

GameSettings gameSettings;
int16_t selectedTrack;
bool quitRequested;
