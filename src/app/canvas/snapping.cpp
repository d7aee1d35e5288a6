#include "app/canvas/snapping.h"
