/*
 * Registers the abstract Filter and the concrete Pipeline and PipelineManager; the two that
 * serialize pass the transfer straight to their base class and add no fields.
 */
#include "Runtime/Filters/Pipeline.h"

#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

IMPLEMENT_ABSTRACT_CLASS(Filter)
IMPLEMENT_CLASS(Pipeline)
IMPLEMENT_OBJECT_SERIALIZE(Pipeline)
IMPLEMENT_CLASS(PipelineManager)
IMPLEMENT_OBJECT_SERIALIZE(PipelineManager)

template <class TransferFunction> void Pipeline::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
}

template <class TransferFunction> void PipelineManager::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
}
