// Placeholder until the effects are written.
#include "update/screen/effects.h"
