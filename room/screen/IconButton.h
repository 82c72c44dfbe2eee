#pragma once

// The icon button is shared by every screen now; this path stays for code
// written against it.
#include "app/IconButton.h"
