// the way back
#include "alpha/A.h"
