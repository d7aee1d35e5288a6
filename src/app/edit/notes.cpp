#include "app/edit/notes.h"
