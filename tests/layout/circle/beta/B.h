#include "gamma/C.h"
#include "gamma/C.h"
