// The plug-in's export macro: only names marked with it leave libzqr.
#pragma once

#define ZQR_EXPORT __attribute__((visibility("default")))
