// Identifiers of the resources the programs load at run time.
#pragma once

// The program's icon; the lowest icon identifier, so Explorer shows it too.
#define IDI_VARNEL 1
