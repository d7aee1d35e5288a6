#include "app/edit/palette_commands.h"
