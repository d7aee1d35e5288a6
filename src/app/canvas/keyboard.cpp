#include "app/canvas/keyboard.h"
