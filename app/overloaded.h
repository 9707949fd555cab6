// One visitor made of several lambdas, one for each kind of event it handles.
#ifndef QUORVANE_OVERLOADED_H
#define QUORVANE_OVERLOADED_H

template <class... Handlers>
struct Overloaded : Handlers... {
    using Handlers::operator()...;
};
template <class... Handlers>
Overloaded(Handlers...) -> Overloaded<Handlers...>;

#endif
