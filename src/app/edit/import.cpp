#include "app/edit/import.h"
