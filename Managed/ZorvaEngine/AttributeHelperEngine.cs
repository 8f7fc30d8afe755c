using System;
using System.Collections.Generic;

namespace ZorvaEngine
{
    // Declares the components a script needs on its game object; they are added with it.
    [AttributeUsage(AttributeTargets.Class, AllowMultiple = true)]
    public sealed class RequireComponent : Attribute
    {
        public Type m_Type0;
        public Type m_Type1;
        public Type m_Type2;

        public RequireComponent(Type requiredComponent)
        {
            m_Type0 = requiredComponent;
        }

        public RequireComponent(Type requiredComponent, Type requiredComponent2)
        {
            m_Type0 = requiredComponent;
            m_Type1 = requiredComponent2;
        }

        public RequireComponent(Type requiredComponent, Type requiredComponent2, Type requiredComponent3)
        {
            m_Type0 = requiredComponent;
            m_Type1 = requiredComponent2;
            m_Type2 = requiredComponent3;
        }
    }

    // Attribute queries the engine makes about script classes.
    public class AttributeHelperEngine
    {
        // The component types a script class requires, base classes included; null when none.
        public static Type[] GetRequiredComponents(Type klass)
        {
            List<Type> required = null;
            for (Type type = klass; type != null && type != typeof(Object); type = type.BaseType)
            {
                object[] attributes = type.GetCustomAttributes(typeof(RequireComponent), false);
                foreach (RequireComponent attribute in attributes)
                {
                    if (required == null)
                        required = new List<Type>();
                    if (attribute.m_Type0 != null)
                        required.Add(attribute.m_Type0);
                    if (attribute.m_Type1 != null)
                        required.Add(attribute.m_Type1);
                    if (attribute.m_Type2 != null)
                        required.Add(attribute.m_Type2);
                }
            }
            return required != null ? required.ToArray() : null;
        }

        // Editor scripts live in the editor's namespace; the player never runs them.
        public static bool CheckIsEditorScript(Type klass)
        {
            for (Type type = klass; type != null; type = type.BaseType)
            {
                if (type.Namespace == "ZorvaEditor")
                    return true;
            }
            return false;
        }
    }
}
