#pragma once
// Small views that screens of every subsystem place in their layouts: the avatar, the
// unread badge, the send-state ticks, section headings and hints, the empty state, the
// settings-style row and the logo. Each is a paint function (list delegates call it
// directly) plus a thin widget around it, in a header of its own; this one gathers them.

#include "ui/widgets/app_logo.h"
#include "ui/widgets/avatar.h"
#include "ui/widgets/count_badge.h"
#include "ui/widgets/empty_state.h"
#include "ui/widgets/menu_row.h"
#include "ui/widgets/section_texts.h"
#include "ui/widgets/text_block.h"
#include "ui/widgets/ticks.h"
