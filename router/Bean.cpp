#include "Bean.h"
#include "BeanImpl.h"
#include "SoapCore.h"

#include <System.h>

Bean::Bean(const QString &instanceKey, QObject *parent)
    : QObject(parent), m_impl(new BeanImpl(this, instanceKey))
{
}

Bean::~Bean()
{
    delete m_impl;
}

bool Bean::init()
{
    return m_impl->m_system->init();
}

System *Bean::system() const
{
    return m_impl->m_system;
}

SoapCore *Bean::soapCore() const
{
    return m_impl->m_soapCore;
}

BeanImpl *Bean::impl() const
{
    return m_impl;
}

// System and SoapCore live until the process ends, after the container.
BeanImpl::BeanImpl(Bean *owner, const QString &instanceKey)
    : m_owner(owner), m_system(nullptr)
{
    m_system = new System(instanceKey);
    m_soapCore = new SoapCore;
}

BeanImpl::~BeanImpl() = default;
