#include "engine/math.h"

#include <sleef.h>

namespace vortelle::engine {

// 1-ulp functions, C implementation without FMA: deterministic across processors.
double Sin(double x) { return Sleef_cinz_sind1_u10purec(x); }
double Cos(double x) { return Sleef_cinz_cosd1_u10purec(x); }
double Atan2(double y, double x) { return Sleef_cinz_atan2d1_u10purec(y, x); }
double Exp(double x) { return Sleef_cinz_expd1_u10purec(x); }
double Log(double x) { return Sleef_cinz_logd1_u10purec(x); }

}  // namespace vortelle::engine
