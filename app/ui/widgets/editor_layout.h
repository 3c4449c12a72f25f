#pragma once
// The multi-line editor's layout, kept between frames.

#include <memory>

#include "app/ui/text.h"

namespace tolvane::widgets {

// The editor's layout of `job`, kept in `kept` between calls: the kept
// galley itself when the job is the same, mended in place (only the
// paragraphs that changed laid out again) when only a long text in one
// format changed, else laid out whole. What it returns is what a whole
// layout gives.
text::GalleyRef layout_kept(text::Fonts& fonts, std::shared_ptr<text::Galley>& kept, text::LayoutJob job);

}  // namespace tolvane::widgets
