using System.Collections;
using ZorvaEngine;

// Scripts whose callbacks and messages exercise every signature rule of the method cache.

// One correctly declared method per fixed slot.
public class AllSlotsGood : MonoBehaviour
{
    void Update() {}
    void LateUpdate() {}
    void FixedUpdate() {}
    void Awake() {}
    void Start() {}
    void Main() {}
    void OnRenderObject(int queue) {}
    void PreRender() {}
    void PostRender() {}
    void OnEnable() {}
    void OnDisable() {}
    void OnRenderImage(RenderTexture source, RenderTexture destination) {}
    void OnDrawGizmos() {}
    void OnSceneGUI() {}
    void OnGUI() {}
    void OnValidate() {}
    void OnSerializeNetworkView(BitStream stream, NetworkMessageInfo info) {}
    void OnNetworkInstantiate(NetworkMessageInfo info) {}
}

// One wrongly declared method per fixed slot.
public class AllSlotsBad : MonoBehaviour
{
    IEnumerator Update() { yield return null; }
    void LateUpdate(int x) {}
    IEnumerator FixedUpdate() { yield return null; }
    void Awake(float x) {}
    IEnumerator Start() { yield return null; }
    void Main(int x) {}
    void OnRenderObject(float queue) {}
    IEnumerator PreRender() { yield return null; }
    void PostRender(int x) {}
    IEnumerator OnEnable() { yield return null; }
    void OnDisable(bool x) {}
    void OnRenderImage(RenderTexture source) {}
    IEnumerator OnDrawGizmos() { yield return null; }
    void OnSceneGUI(int x) {}
    IEnumerator OnGUI() { yield return null; }
    void OnValidate(int x) {}
    void OnSerializeNetworkView() {}
    void OnNetworkInstantiate(BitStream stream) {}
}

// Enumerates like a coroutine without being declared as IEnumerator.
public class StepList : IEnumerator
{
    public object Current { get { return null; } }
    public bool MoveNext() { return false; }
    public void Reset() {}
}

// Accepted variants and the edges of the rules.
public class OtherSignatures : MonoBehaviour
{
    static void Update() {}
    StepList LateUpdate() { return null; }
    void OnRenderObject(int a, int b) {}
    void OnRenderImage(object source, RenderTexture destination) {}
    void OnSerializeNetworkView(BitStream stream) {}
    void OnNetworkInstantiate(object info) {}
    IEnumerator Main() { yield return null; }
}

// Parameters of engine messages.
public class MessageSignatures : MonoBehaviour
{
    void OnCollisionEnter(Collision collision) {}
    void OnCollisionExit(object collision) {}
    void OnCollisionStay(Collider collider) {}
    void OnTriggerEnter(Component other) {}
    void OnTriggerExit(BoxCollider other) {}
    void OnTriggerStay() {}
    void OnPlayerConnected(NetworkPlayer player) {}
    void OnPlayerDisconnected(int player) {}
    void OnFailedToConnect(float error) {}
    void OnApplicationPause(bool paused) {}
    void OnJointBreak(float force) {}
    void OnLevelWasLoaded(float level) {}
    void OnApplicationQuit(int code) {}
    void OnBecameVisible(int a, int b) {}
    void OnControllerColliderHit(string anything) {}
}

public class DerivedBehaviour : AllSlotsGood
{
    void Update() {}
    void Ping() {}
}

public class GameAsset : ScriptableObject
{
    void OnEnable() {}
}

public class NotAScript
{
    void Update() {}
}

public class Networked : MonoBehaviour
{
    [RPC] void Ping() {}
    [RPC] void Pong(int value) {}
    void Quiet() {}
}

public class WithConstructor
{
    public static int s_Constructed;
    public int value;

    public WithConstructor()
    {
        value = 42;
        s_Constructed++;
    }

    public WithConstructor(int start)
    {
        value = start;
    }
}

public class ThrowingConstructor
{
    public ThrowingConstructor()
    {
        throw new System.InvalidOperationException("no default");
    }
}

public class OnlyParameterConstructor
{
    public OnlyParameterConstructor(int value) {}
}
