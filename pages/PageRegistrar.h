#pragma once

#include "app/AppPage.h"

// The factory of page class T: a new T without parent.
template <class T>
struct PageCreator
{
    static AppPage *create() { return new T(); }
};

// Registers page class T for as long as the object lives.
template <class T>
class PageRegistrar
{
public:
    explicit PageRegistrar(const char *className) { registerPage(className, &PageCreator<T>::create); }
    ~PageRegistrar() { unregisterPage(&PageCreator<T>::create); }
    PageRegistrar(const PageRegistrar &) = delete;
    PageRegistrar &operator=(const PageRegistrar &) = delete;
};
