// The qpdf headers every PDF file of ours uses, included in one place (and
// before any other qpdf header) so the library's settings are the same everywhere.
#pragma once

#ifndef POINTERHOLDER_TRANSITION
// 4: PointerHolder is not used at all, so its deprecation warning stays quiet.
#define POINTERHOLDER_TRANSITION 4
#endif

#if defined(__clang__) && !defined(JSON_HH)
// clang (14 and 16, measured) rejects qpdf 11.3's JSON.hh from C++20 on: the
// defaulted destructor of a nested class instantiates std::vector<JSON> while
// JSON is still incomplete. We never use qpdf's JSON, so it stays declared only.
#define JSON_HH
class JSON;
#endif

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>
