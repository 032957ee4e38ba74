// The elementary functions the pattern uses. They come from a library whose
// portable, fused-multiply-add-free variants give the same bits on every
// x86-64 machine; the C library picks a different implementation by
// processor, which could move a truncated coordinate by a pixel.
#pragma once

namespace vortelle::engine {

double Sin(double x);
double Cos(double x);
double Atan2(double y, double x);
double Exp(double x);
double Log(double x);

}  // namespace vortelle::engine
