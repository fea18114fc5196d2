// Keeps the support library non-empty; helpers live in headers and further files here.
#include "await.h"
