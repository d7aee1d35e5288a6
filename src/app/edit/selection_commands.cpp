#include "app/edit/selection_commands.h"
