// Type ids and small enumerations shared by every board object.
#pragma once

// The id written before every object record. Pen modes of a page reuse the
// stroke ids; 9 is the two-pen writing mode, whose strokes report 2.
enum ObjectType {
  BaseObjectType = 1,
  CurveObjectType = 2,
  TextureCurveType = 3,
  BorderCurveType = 4,
  SoftCurveType = 5,
  TransparentCurveType = 6,
  ObjectCurveType = 7,
  IntelligenceCurveType = 8,
  TwoPenCurveType = 9,
  FigureObjectType = 11,
  LineObjectType = 12,
  ImageObjectType = 13,
  TextObjectType = 14,
  LinkerObjectType = 15,
  AudioObjectType = 16,
  TableObjectType = 17,
  CombineObjectType = 19,
  MathObjectType = 27,
  VideoObjectType = 28,
  FlashObjectType = 29,
  UrlObjectType = 30,
  ImageWindowObjectType = 31,
  MaobiCurveType = 32,
};

// What a link points at.
enum LinkerType {
  LinkerNone = 0,
  LinkerWeb = 1,
  LinkerFile = 2,
  LinkerPage = 3,
};

// How a link opens.
enum LinkerTrigger {
  LinkerByIcon = 0,
  LinkerByDoubleClick = 1,
};

// Result of BaseObject::hitTest. Subclasses use HandleGrip + n for their own grips.
enum HandleCode {
  HandleNone = 0,
  HandleRotate = 2,
  HandleBody = 3,
  HandleMenu = 4,
  HandleScale = 5,
  HandleLinker = 6,
  HandleLock = 7,
  HandleGrip = 100,
};
