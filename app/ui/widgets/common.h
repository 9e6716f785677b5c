#pragma once
// The shared view module: how pages open and close and the small ways a screen asks and
// tells the user. Each topic has its own header; this one gathers them for screens that
// use most of them.

#include "ui/widgets/awaiting.h"
#include "ui/widgets/controls.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/floor_mod.h"
#include "ui/widgets/name_colors.h"
#include "ui/widgets/pages.h"
#include "ui/widgets/request.h"
#include "ui/widgets/routes.h"
#include "ui/widgets/thumbnails.h"
#include "ui/widgets/timings.h"
#include "ui/widgets/toasts.h"
