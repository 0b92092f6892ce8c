#pragma once

// What a top-level container of a streamed reply keeps (a list's items, a table's rows, a quote's
// blocks, a fenced code block's lines): taken as drawn once they are closed, and put back in place
// of their placeholder's drawing at every render after (stand_in.hpp says when each is kept).

#include <cmark-gfm.h>

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "reactive/chunked_children.hpp"
#include "reactive/node.hpp"
#include "ui/markdown/stand_in.hpp"

namespace tarno::ui::markdown {

// A top-level block's drawn nodes (the writer's markup placed as nodes) with the children its
// stand-in kept in place of its placeholder's, in chunks (`chunks` placed them last time);
// `rest` is given the container's drawn children after the placeholder. Nothing when the drawing
// has not the shape the placeholder gives.
std::optional<std::vector<reactive::Node>> with_kept(cmark_node* block,
                                                     std::vector<reactive::Node> drawn,
                                                     StandIn* kept,
                                                     reactive::ChunkedChildren& chunks,
                                                     std::vector<reactive::Node>& rest);

// Takes what is closed in a top-level list, table, quote or fenced code block into its stand-in
// (made when there is none), from `rest`, the container's drawn children after the placeholder.
void take_closed(cmark_node* block, const Places& places, std::string_view text,
                 std::span<const reactive::Node> rest, std::vector<StandIn>& stand_ins);

}  // namespace tarno::ui::markdown
