#pragma once

typedef struct _GstElement GstElement;

// Drops every packet that reaches the pipeline's peer connections before it
// is depayloaded, so nothing received is decoded. Many demo participants on
// one machine (a benchmark's room of fifteen) would otherwise each decode
// everybody else's video.
namespace IncomingMediaDrop {
// Applies to peer connections added to the pipeline from now on.
void install(GstElement *pipeline);
} // namespace IncomingMediaDrop
