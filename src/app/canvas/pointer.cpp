#include "app/canvas/pointer.h"
