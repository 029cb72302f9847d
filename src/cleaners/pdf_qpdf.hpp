// The qpdf headers every PDF file of ours uses, included in one place so the
// library's transition setting is the same everywhere.
#pragma once

#ifndef POINTERHOLDER_TRANSITION
// 4: PointerHolder is not used at all, so its deprecation warning stays quiet.
#define POINTERHOLDER_TRANSITION 4
#endif

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>
