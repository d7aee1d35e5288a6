#include "app/edit/editing.h"
