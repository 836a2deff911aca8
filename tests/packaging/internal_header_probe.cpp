// Built by the test packaging.internal_headers_hidden, which expects the
// second include to fail: an application of the library reaches its public
// header only.
#include <audio_metrics_lite/RadizIzedevuDaza.h>

#include <audio_metrics_lite/engine.h>
