// GLSL sources of the HD Mode 7 renderer's programs.  Every program is the
// shared vertex stage (a full-screen triangle from gl_VertexID alone, so no
// vertex data is bound) plus one fragment stage compiled after its version
// prefix.  The fragment stages do their arithmetic in integers so that the
// GPU picture matches the CPU sampler pixel for pixel; only the affine
// variants fall back to doubles or floats where the integer plane cannot
// decide a texel.
#pragma once

// The vertex stage, version included.
extern const char kSnesHdVertexSource[];

// Version prefixes of the fragment stages.
extern const char kSnesHdPrefixRegister[];  // main program, register variant
extern const char kSnesHdPrefixSingle[];    // main program, single-precision affine
extern const char kSnesHdPrefixDouble[];    // main program double affine, and the coordinate program
extern const char kSnesHdPrefixResolve[];

// Main program: one output pixel from the nine planes.
extern const char kSnesHdMainSource[];
// Coordinate program: exact texel coordinates of every native column edge
// of every output row, in doubles, into a four-channel integer target.
extern const char kSnesHdCoordinateSource[];
// Resolve program: the rounded mean of each s x s block of supersamples.
extern const char kSnesHdResolveSource[];
