// The kernel calls the plug-in uses, and nothing else of the kernel.
#pragma once

#include "zkernel/components.h"
#include "zkernel/errors.h"
#include "zkernel/lookupkey.h"
#include "zkernel/memory.h"
#include "zkernel/objects.h"
#include "zkernel/plugin.h"
#include "zkernel/regex.h"
#include "zkernel/threads.h"
#include "zkernel/utf8.h"
#include "zkernel/varray.h"
