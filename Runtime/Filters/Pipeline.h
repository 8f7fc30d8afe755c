#pragma once
// Classes that carry no data and no behaviour: files may name them and the level's manager
// table has a slot for the pipeline manager, so the registry must know them.
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"

class Filter : public Component
{
    DECLARE_OBJECT_CLASS(Filter, Component, 16)
public:
    Filter() = default;
};

class Pipeline : public Component
{
    DECLARE_OBJECT_CLASS(Pipeline, Component, 17)
    DECLARE_OBJECT_SERIALIZE()
public:
    Pipeline() = default;
};

class PipelineManager : public LevelGameManager
{
    DECLARE_OBJECT_CLASS(PipelineManager, LevelGameManager, 31)
    DECLARE_OBJECT_SERIALIZE()
public:
    PipelineManager() = default;
};
